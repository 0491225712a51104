SELECT COALESCE(c.title, '(без категории)') AS category,
       COALESCE(s.title, '-') AS subcategory,
       r.cvalue AS cvalue,
       cur.scale AS scale,
       (SELECT shorttitle FROM CURRENCIES WHERE main = 1) AS main_currency
FROM OUTCOMINGS r
LEFT JOIN ACCOUNTS a ON a.id = r.accountid
LEFT JOIN CURRENCIES cur ON cur.id = a.currencyid
LEFT JOIN OUTCOMING_CATEGORIES c ON c.id = r.categoryid
LEFT JOIN OUTCOMING_SUBCATEGORIES s ON s.id = r.subcategoryid
WHERE r.cdate >= :MinDate AND r.cdate < date(:MaxDate, '+1 day')
ORDER BY category COLLATE RU_TITLE, subcategory COLLATE RU_TITLE
